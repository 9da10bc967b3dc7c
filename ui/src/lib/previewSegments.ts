// The preview pane replaces only the segments that changed; it finds them for the HTML the hook gave it.
let lastJoined: { html: string; segments: string[] } | null = null;

export function joinSegments(segments: string[]): string {
  const html = segments.join('');
  lastJoined = { html, segments };
  return html;
}

export function segmentsOf(html: string): string[] {
  return lastJoined?.html === html ? lastJoined.segments : [html];
}
