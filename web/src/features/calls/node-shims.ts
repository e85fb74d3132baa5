// The peer library and its stream modules expect Node's `process` global; pages get the browser build of
// the npm `process` module. Imported before the peer library.
import processShim from 'process/browser.js';

const scope = globalThis as unknown as { process?: unknown };
if (scope.process === undefined) scope.process = processShim;
