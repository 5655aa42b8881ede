import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';
import solid from 'vite-plugin-solid';

// The platform's API address used when the settings hold none; the native
// build passes the same setting it compiles into the host.
const platformServer = process.env.ZK_PLATFORM_SERVER_URL || 'https://api.zendro.example';
// The product's website, its documentation and its download page, opened in
// the system browser from the settings and update dialogs.
const websiteUrl = process.env.ZK_WEBSITE_URL || 'https://zendro.example';
const docsUrl = process.env.ZK_DOCS_URL || 'https://zendro.example/docs';
const downloadUrl = process.env.ZK_DOWNLOAD_URL || 'https://zendro.example/download';

export default defineConfig({
  plugins: [solid()],
  base: './',
  define: {
    __PLATFORM_SERVER_URL__: JSON.stringify(platformServer),
    __WEBSITE_URL__: JSON.stringify(websiteUrl),
    __DOCS_URL__: JSON.stringify(docsUrl),
    __DOWNLOAD_URL__: JSON.stringify(downloadUrl),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, 'index.html'),
        gate: resolve(import.meta.dirname, 'gate.html'),
      },
      // Names without hashes: the files are embedded into the program, so the
      // set of names stays the same from one build to the next.
      output: {
        entryFileNames: 'assets/[name].js',
        // The code both pages share (with the interface library), with the
        // formula style sheet and fonts; modules loaded later (the typesetter,
        // the screens the first frame does not show) and the smaller pieces
        // those share by their own names.
        chunkFileNames: (chunk) =>
          !chunk.isDynamicEntry && chunk.moduleIds.some((id) => id.includes('/node_modules/solid-js/'))
            ? 'assets/shared.js'
            : 'assets/[name].js',
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? asset.name ?? 'asset';
          if (name.endsWith('.css') && !/^(index|gate)\.css$/.test(name)) return 'assets/shared.css';
          return 'assets/[name][extname]';
        },
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/testing/fresh_document.ts', 'src/testing/formulas_loaded.ts'],
    // A worker keeps its environment and the modules it loaded from one test
    // file to the next: a fresh DOM, typesetter and sanitiser for every file
    // took about a third of the run's time. Each file starts from an empty
    // document (fresh_document.ts) and restores the globals it stubs.
    isolate: false,
    // Only a guard against a hang: a test's time is not what it checks, and
    // the DOM-heavy cases run many times slower on a loaded machine.
    testTimeout: 120_000,
  },
});
