import { describe, expect, test } from 'vitest';
import { renderMarkdown } from './markdown';

function parsed(markdown: string): HTMLElement {
  const box = document.createElement('div');
  box.innerHTML = renderMarkdown(markdown);
  return box;
}

describe('preview sanitising', () => {
  test.each([
    ['script', '<script>alert(1)</script>'],
    ['iframe', '<iframe src="https://example.com"></iframe>'],
    ['object', '<object data="x.swf"></object>'],
    ['embed', '<embed src="x.swf">'],
    ['form', '<form action="/steal"><input name="a"></form>'],
  ])('removes %s elements', (tag, html) => {
    const box = parsed(`before\n\n${html}\n\nafter`);
    expect(box.querySelector(tag)).toBeNull();
    expect(box.textContent).toContain('after');
  });

  test.each(['onerror', 'onload', 'onclick', 'onmouseover'])('removes the %s attribute', (attr) => {
    const box = parsed(`<img src="x.png" ${attr}="alert(1)"> <p ${attr}="alert(2)">text</p>`);
    expect(box.querySelector('img')).not.toBeNull();
    expect(box.querySelector(`[${attr}]`)).toBeNull();
  });

  test('drops script links and keeps ordinary ones', () => {
    const box = parsed('[bad](javascript:alert(1)) [good](https://example.com)');
    const links = [...box.querySelectorAll('a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual([null, 'https://example.com']);
  });
});

describe('markdown options', () => {
  test('a single line break becomes a visible break', () => {
    expect(parsed('first\nsecond').querySelector('p br')).not.toBeNull();
  });

  test('GitHub flavour: tables, strikethrough, task items, autolinks', () => {
    const box = parsed('| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~\n\n- [x] done\n\nsee https://example.org');
    expect(box.querySelectorAll('td')).toHaveLength(2);
    expect(box.querySelector('del')?.textContent).toBe('gone');
    expect(box.querySelector('input[type="checkbox"]')).not.toBeNull();
    expect(box.querySelector('a[href="https://example.org"]')).not.toBeNull();
  });
});
