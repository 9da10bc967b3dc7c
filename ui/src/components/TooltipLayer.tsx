import { useEffect, useLayoutEffect, useRef, useState } from 'react';

// Space kept between a bubble and the window's edge, and between a bubble and its element.
const edgeMargin = 6;
const gap = 6;

const tipSelector = '.has-tooltip[data-tooltip]';

interface Shown {
  element: Element;
  text: string;
}

export interface BubblePlace {
  left: number;
  top: number;
}

// Centred on the element, above it (below with `below`), moved sideways and flipped so that the whole bubble
// stays inside the window.
export function placeBubble(
  anchor: { left: number; right: number; top: number; bottom: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
  below: boolean,
): BubblePlace {
  const maxLeft = Math.max(edgeMargin, viewport.width - size.width - edgeMargin);
  const centre = (anchor.left + anchor.right) / 2;
  const left = Math.min(Math.max(centre - size.width / 2, edgeMargin), maxLeft);
  const above = anchor.top - gap - size.height;
  const under = anchor.bottom + gap;
  const fitsAbove = above >= edgeMargin;
  const fitsUnder = under + size.height <= viewport.height - edgeMargin;
  let top = below ? (fitsUnder || !fitsAbove ? under : above) : fitsAbove || !fitsUnder ? above : under;
  top = Math.min(Math.max(top, edgeMargin), Math.max(edgeMargin, viewport.height - size.height - edgeMargin));
  return { left, top };
}

// The one bubble that draws the tooltip of every element of class has-tooltip: the text of its data-tooltip,
// on hover or keyboard focus. It lives in the window's own layer rather than inside the element, so no
// scrolling pane clips it and it can be kept inside the window.
export function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [place, setPlace] = useState<BubblePlace | null>(null);
  const bubbleRef = useRef<HTMLDivElement | null>(null);
  const shownRef = useRef<Shown | null>(null);

  useEffect(() => {
    const show = (element: Element) => {
      const text = element.getAttribute('data-tooltip') ?? '';
      if (shownRef.current?.element === element && shownRef.current.text === text) return;
      shownRef.current = text === '' ? null : { element, text };
      setShown(shownRef.current);
    };
    const hide = () => {
      if (!shownRef.current) return;
      shownRef.current = null;
      setShown(null);
    };
    const onOver = (event: MouseEvent) => {
      const element = (event.target as Element | null)?.closest?.(tipSelector);
      if (element) show(element);
      else if (document.activeElement?.closest(tipSelector) !== shownRef.current?.element) hide();
    };
    const onOut = (event: MouseEvent) => {
      if (event.relatedTarget === null) hide();
    };
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target as Element | null;
      const element = target?.closest?.(tipSelector);
      if (element && target?.matches(':focus-visible')) show(element);
    };
    // A tip changes with its element (Show and Hide), and goes with it.
    const observer = new MutationObserver(() => {
      const current = shownRef.current;
      if (!current) return;
      if (!current.element.isConnected) hide();
      else show(current.element);
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-tooltip'] });
    const listeners: [EventTarget, string, (event: never) => void][] = [
      [document, 'mouseover', onOver],
      [document, 'mouseout', onOut],
      [document, 'focusin', onFocusIn],
      [document, 'focusout', hide],
      [document, 'scroll', hide],
      [window, 'resize', hide],
    ];
    // Capturing, so that a scroll inside any pane also hides the bubble.
    for (const [target, type, listener] of listeners) target.addEventListener(type, listener as EventListener, true);
    return () => {
      observer.disconnect();
      for (const [target, type, listener] of listeners) target.removeEventListener(type, listener as EventListener, true);
    };
  }, []);

  useLayoutEffect(() => {
    const bubble = bubbleRef.current;
    if (!shown || !bubble) {
      setPlace(null);
      return;
    }
    const rect = bubble.getBoundingClientRect();
    setPlace(
      placeBubble(
        shown.element.getBoundingClientRect(),
        { width: rect.width, height: rect.height },
        { width: window.innerWidth, height: window.innerHeight },
        shown.element.classList.contains('tooltip-below'),
      ),
    );
  }, [shown]);

  if (!shown) return null;
  return (
    <div
      ref={bubbleRef}
      className={`tooltip-bubble${place ? ' tooltip-bubble-placed' : ''}`}
      role="tooltip"
      style={place ? { left: place.left, top: place.top } : undefined}
    >
      {shown.text}
    </div>
  );
}
