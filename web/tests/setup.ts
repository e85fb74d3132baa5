import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';

// findBy…/waitFor poll until this limit; on a loaded machine the default second is too short.
configure({ asyncUtilTimeout: 10000 });
