import { render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { renderMarkdown } from '../lib/markdown';
import { createBlockRenderer } from '../lib/markdownBlocks';
import { createPieceSanitizer } from '../lib/previewRenderer';
import { joinSegments } from '../lib/previewSegments';
import { MarkdownPreview } from './MarkdownPreview';

const body = (container: HTMLElement) =>
  container.querySelector('.markdown-preview-content')!.shadowRoot!.querySelector('.markdown-body') as HTMLElement;

describe('the preview pane', () => {
  test("a note's HTML and styles stay in the pane's shadow root", () => {
    const note = 'intro\n\n<style>body,*{background:red}</style>\n\n<div style="position:fixed;inset:0">cover</div>\n\nword';
    const { container } = render(<MarkdownPreview html={renderMarkdown(note)} />);
    expect(body(container).querySelector('style')?.textContent).toContain('background:red');
    expect(document.querySelectorAll('style')).toHaveLength(0);
    expect([...document.styleSheets].some((sheet) => [...sheet.cssRules].some((r) => r.cssText.includes('red')))).toBe(false);
    expect(getComputedStyle(document.body).backgroundColor).not.toBe('red');
    expect(container.textContent).toBe('');
  });

  test('an edit replaces only the segments that changed, and the body holds the joined HTML', () => {
    const pieces = createBlockRenderer();
    const sanitize = createPieceSanitizer();
    const html = (text: string) => joinSegments(sanitize(pieces(text)));
    const blocks = Array.from({ length: 30 }, (_, i) => `## Part ${i}\n\ntext ${i} with **bold**\n`);
    const first = blocks.join('\n');
    const { container, rerender } = render(<MarkdownPreview html={html(first)} />);
    expect(body(container).innerHTML).toBe(renderMarkdown(first));
    const [firstHeading, lastHeading] = [body(container).querySelector('h2'), [...body(container).querySelectorAll('h2')].at(-1)];

    blocks[15] = '## Part 15\n\ntext 15 changed\n';
    const second = blocks.join('\n');
    rerender(<MarkdownPreview html={html(second)} />);
    expect(body(container).innerHTML).toBe(renderMarkdown(second));
    expect(body(container).querySelector('h2')).toBe(firstHeading);
    expect([...body(container).querySelectorAll('h2')].at(-1)).toBe(lastHeading);

    for (const text of ['', first, `${first}\n<div>\n\nopen`, '# only']) {
      rerender(<MarkdownPreview html={html(text)} />);
      expect(body(container).innerHTML).toBe(renderMarkdown(text));
    }
    rerender(<MarkdownPreview html="<p>given whole</p>" />);
    expect(body(container).innerHTML).toBe('<p>given whole</p>');
  });

  describe('links in the note', () => {
    const note = [
      '# Release Notes!',
      '',
      '<a name="legacy"></a>old',
      '',
      '<p id="exact">by id</p>',
      '',
      '[a](#release-notes) [b](#legacy) [c](#exact) [d](#nowhere) [e](/release-notes) [f](other-note.md)',
      '[g](/index.html) [h](https://example.com/)',
    ].join('\n');
    // jsdom does no layout: record what would scroll.
    const scrolled: Element[] = [];
    const had = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollIntoView');
    beforeEach(() => {
      Element.prototype.scrollIntoView = function (this: Element) {
        scrolled.push(this);
      };
    });
    afterEach(() => {
      scrolled.length = 0;
      if (had) Object.defineProperty(Element.prototype, 'scrollIntoView', had);
      else delete (Element.prototype as Partial<Element>).scrollIntoView;
    });

    // Clicks the link as the user does; answers whether the page would have followed it.
    const click = (container: HTMLElement, label: string) => {
      const link = [...body(container).querySelectorAll('a')].find((a) => a.textContent === label)!;
      let followed = false;
      // Seen where the shell's opener looks, then stopped: jsdom cannot navigate.
      const seen = (event: Event) => {
        followed = !event.defaultPrevented;
        event.preventDefault();
      };
      document.addEventListener('click', seen);
      link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0 }));
      document.removeEventListener('click', seen);
      return followed;
    };

    test.each([
      ['a', 'H1', false],
      ['b', 'A', false],
      ['c', 'P', false],
      ['d', null, false],
      ['e', null, false],
      ['f', null, false],
      ['g', null, false],
      // Left to the shell's opener.
      ['h', null, true],
    ])('link %s scrolls to %s within the preview; followed: %s', (label, tag, followed) => {
      const { container } = render(<MarkdownPreview html={renderMarkdown(note)} />);
      expect(click(container, label)).toBe(followed);
      expect(scrolled.map((element) => element.tagName)).toEqual(tag ? [tag] : []);
    });
  });
});
