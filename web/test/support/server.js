// A loopback server for the built pages (dist/), sending each page with the content security
// policy the shell sends. `transform(path, body)` lets a test change a page's text on its way
// out, to see what the policy does with it.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { dist_dir, page_data } from './page_data.js';

const content_types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

export async function start_page_server({ transform } = {}) {
  const { policies } = page_data();
  const server = createServer(async (request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    if (path === '/') path = '/index.html';
    const file = normalize(join(dist_dir, path));
    if (!file.startsWith(dist_dir)) {
      response.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = await readFile(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'content-type': content_types[extname(path)] ?? 'application/octet-stream' };
    if (path.endsWith('.html')) {
      if (!policies[path]) {
        response.writeHead(500).end(`No policy for ${path}: the program does not embed it`);
        return;
      }
      headers['content-security-policy'] = policies[path];
      if (transform) body = transform(path, body.toString('utf8'));
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => server.close(done)),
  };
}
