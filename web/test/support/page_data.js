// What the program gives each page (policies and bridge script), read from the program's own
// built-in data through the parlavo-page-data tool of the native build.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const web_dir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const dist_dir = resolve(web_dir, '../dist');

function tool_path() {
  if (process.env.PARLAVO_PAGE_DATA) return process.env.PARLAVO_PAGE_DATA;
  // Run by hand: the tool of any build folder that has one.
  const builds = resolve(web_dir, '../build');
  for (const preset of existsSync(builds) ? readdirSync(builds) : []) {
    const candidate = join(builds, preset, 'tests/web/parlavo-page-data');
    if (existsSync(candidate)) return candidate;
  }
  throw new Error('parlavo-page-data not found: build the program (cmake --build --preset asan) or set PARLAVO_PAGE_DATA');
}

let cached = null;

export function page_data() {
  cached ??= JSON.parse(
    execFileSync(tool_path(), { encoding: 'utf8', env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } }),
  );
  return cached;
}
