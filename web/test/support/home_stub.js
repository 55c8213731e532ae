// The home view's elements that the sign-in, onboarding and tutorial screens work with, put
// into the page on its way from the server when the page does not carry them itself.
const home_elements = [
  '<div id="onboarding-banner" style="display: none"></div>',
  '<div id="tutorial-container" style="display: none"></div>',
  '<div id="hero-card"></div>',
].join('');

export function with_home_elements(path, body) {
  if (path !== '/index.html' || body.includes('id="hero-card"')) return body;
  return body.replace('<section id="view-home" class="view active">', `$&${home_elements}`);
}
