import { defineConfig } from 'vitest/config';

// The page is embedded into the executable: the build passes --outDir (ui-dist in its build folder) for the
// asset embedder; a bare `npm run build` writes ui/dist.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  // The preview's parser worker is loaded as a module from the app's own origin.
  worker: { format: 'es' },
  build: {
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    benchmark: { include: ['bench/**/*.bench.{ts,tsx}'] },
  },
});
