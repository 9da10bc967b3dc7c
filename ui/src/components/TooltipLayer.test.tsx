import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { placeBubble, TooltipLayer } from './TooltipLayer';
import { TooltipButton } from './TooltipButton';

const viewport = { width: 960, height: 520 };
const size = { width: 200, height: 30 };
const box = (left: number, top: number, width = 80, height = 28) => ({ left, top, right: left + width, bottom: top + height });

describe('placing a tooltip', () => {
  test.each([
    ['centred above an element in the middle', box(400, 200), false, { left: 340, top: 164 }],
    ['below with tooltip-below', box(400, 200), true, { left: 340, top: 234 }],
    ['moved right at the window\'s left edge', box(0, 200), false, { left: 6, top: 164 }],
    ['moved left at the right edge', box(900, 200, 60), false, { left: 754, top: 164 }],
    ['flipped below when there is no room above', box(400, 10), false, { left: 340, top: 44 }],
    ['flipped above when there is no room below', box(400, 480), true, { left: 340, top: 444 }],
  ])('%s', (_, anchor, below, expected) => {
    const place = placeBubble(anchor, size, viewport, below);
    expect(place).toEqual(expected);
    expect(place.left).toBeGreaterThanOrEqual(0);
    expect(place.left + size.width).toBeLessThanOrEqual(viewport.width);
    expect(place.top + size.height).toBeLessThanOrEqual(viewport.height);
  });
});

describe('the tooltip layer', () => {
  test('shows the hovered element\'s tip, follows a change of its text and goes with the element', async () => {
    const view = (tip: string, present = true) => (
      <>
        {present && <TooltipButton tip={tip}>Show</TooltipButton>}
        <span>elsewhere</span>
        <TooltipLayer />
      </>
    );
    const { rerender } = render(view('Temporarily show the secret value on screen'));
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.mouseOver(screen.getByText('Show'));
    expect(screen.getByRole('tooltip').textContent).toBe('Temporarily show the secret value on screen');
    rerender(view('Hide the secret value on screen'));
    await act(async () => {});
    expect(screen.getByRole('tooltip').textContent).toBe('Hide the secret value on screen');
    fireEvent.mouseOver(screen.getByText('elsewhere'));
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.mouseOver(screen.getByText('Show'));
    rerender(view('Hide the secret value on screen', false));
    await act(async () => {});
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});
