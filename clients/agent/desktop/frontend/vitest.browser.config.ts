import { defineConfig } from 'vitest/config';

// Chromium tests against the built page (npm run build first).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser/**/*.test.ts'],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
