import { defineConfig } from 'vitest/config';

// Benchmarks of the conversation store, in Node: npm run bench.
export default defineConfig({
  test: {
    environment: 'node',
    include: [],
    benchmark: { include: ['bench/**/*.bench.ts'] },
  },
});
