import { beginEarlyListing } from './lib/earlyListing';
import { within } from './lib/within';
import './styles.css';

beginEarlyListing();

// A frame drawn, or a short while where none comes (a window not on screen draws none).
const frameDrawn = () =>
  new Promise<void>((done) => {
    const timer = setTimeout(done, 50);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        done();
      }, 0),
    );
  });

// The first screen (index.html's markup, with the notes its first script lists) is drawn before the framework and
// the page's own code load: evaluating them holds the page's thread for a good while, and no frame is drawn
// meanwhile. A list still on its way holds the page back only briefly.
void within(window.__TOLVEK_EARLY_LISTING__?.shown ?? Promise.resolve(), 100)
  .then(frameDrawn)
  .then(frameDrawn)
  .then(() => import('./startPage'))
  .then(({ startPage }) => startPage());
