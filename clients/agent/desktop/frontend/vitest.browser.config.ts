import { defineConfig } from 'vitest/config';

// Chromium tests against the built page (npm run build first). Every wait
// for a state in the page (a locator, expect.poll) may take up to 20 s
// (WAIT_MS in browser/harness.ts), so on a loaded machine a state that comes
// late still counts, and one that never comes fails with the wait's own
// message before the test's time-out.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser/**/*.test.ts'],
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    expect: { poll: { timeout: 20_000 } },
  },
});
