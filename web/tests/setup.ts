import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';

// The tests wait for what the page shows, not for time: on a loaded machine a render that clicks and types
// through jsdom can take seconds, so waitFor and findBy look for up to 10 s before failing.
configure({ asyncUtilTimeout: 10_000 });
