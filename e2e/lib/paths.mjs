// Where the binaries under test are: the one place that reads VELMOR_BUILD_DIR, VELMOR_HOST_BIN and
// VELMOR_SERVER_BIN, for the end-to-end tests and the benchmarks alike.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const buildDir = process.env.VELMOR_BUILD_DIR ? resolve(process.env.VELMOR_BUILD_DIR) : join(repoRoot, 'build');
export const hostBinary = process.env.VELMOR_HOST_BIN || join(buildDir, 'host', 'velmor-messenger');
export const serverBinary = process.env.VELMOR_SERVER_BIN || join(buildDir, 'server', 'velmor-server');
