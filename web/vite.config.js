import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));

// The web-font hosts the content security policy admits. The native build passes its
// deployment values; a plain `npm run build` uses the public font service.
process.env.VITE_FONT_STYLE_HOST ??= 'fonts.googleapis.com';
process.env.VITE_FONT_FILE_HOST ??= 'fonts.gstatic.com';

// The three pages of the program, each with its own window. The native build embeds every
// file of ../dist, and the pages refer to their scripts and style sheets by the hashed names
// below, so the names change whenever the content does.
export default defineConfig({
  root: here,
  base: '/',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: resolve(here, '../dist'),
    emptyOutDir: true,
    // Pages reach the native side only through the shell's bridge; nothing is loaded from
    // another origin, so no polyfill for older engines is needed.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(here, 'index.html'),
        overlay: resolve(here, 'overlay.html'),
        devlog: resolve(here, 'devlog.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
});
