import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import App from './App';
import { focusEditor } from './hooks/useEditorFocus';
import { awaitEarlyListing } from './lib/earlyListing';
import { awaitStoredTheme } from './lib/earlyTheme';
import { takeTypedAhead } from './lib/typedAhead';

// The first render takes over index.html's first screen in place, in the theme and with the notes it shows, and at
// once rather than in a later task: the document has finished loading only once the page's own layout is in it.
export function startPage(): void {
  void Promise.all([awaitStoredTheme(), awaitEarlyListing()]).then(() => {
    document.documentElement.removeAttribute('data-first-screen-pending');
    const root = createRoot(document.getElementById('root')!);
    flushSync(() =>
      root.render(
        <StrictMode>
          <App />
        </StrictMode>,
      ),
    );
    // As if typed into the editor, which the first render has focused: the page hears an edit and saves it.
    const typed = takeTypedAhead();
    if (typed !== '' && focusEditor('text')) document.execCommand('insertText', false, typed);
  });
}
