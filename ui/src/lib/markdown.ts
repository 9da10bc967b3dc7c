import DOMPurify from 'dompurify';
import { marked } from 'marked';
import { markedOptions } from './markdownBlocks';

const purifyConfig = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: ['script', 'iframe', 'object', 'embed', 'form'],
  FORBID_ATTR: ['onerror', 'onload', 'onclick', 'onmouseover'],
};

export function markdownToHtml(text: string): string {
  return marked.parse(text, markedOptions) as string;
}

export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, purifyConfig) as string;
}

export function renderMarkdown(text: string): string {
  return sanitizeHtml(markdownToHtml(text));
}
