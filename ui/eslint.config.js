// The page and the end-to-end tests that drive it: `npm run lint`, where any finding fails the run.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const unusedVars = ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }];

// The e2e tests sit beside ui/: the lint script runs from the repository's folder, and paths start there.
export default defineConfig(
  { ignores: ['ui/dist/**', '**/node_modules/**'] },
  {
    files: ['ui/src/**/*.{ts,tsx}', 'ui/bench/**/*.{ts,tsx}', 'ui/vite.config.ts'],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: { globals: globals.browser },
    rules: { '@typescript-eslint/no-unused-vars': unusedVars },
  },
  {
    files: ['ui/**/*.mjs', 'tests/e2e/*.mjs'],
    extends: [js.configs.recommended],
    // Node scripts that also hand functions to the page to run there.
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: { 'no-unused-vars': unusedVars },
  },
);
