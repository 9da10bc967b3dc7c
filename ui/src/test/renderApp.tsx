import { act, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { vi } from 'vitest';
import App from '../App';
import { FakeShell, type FakeShellOptions } from './fakeShell';

// Lets pending promises and (fake or real) timers run.
export async function settle(ms = 0) {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms);
    else for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

// `prepare` sets up the fake shell before the page's first render.
export async function start(options: FakeShellOptions = {}, prepare: (shell: FakeShell) => void = () => {}) {
  const shell = new FakeShell(options);
  prepare(shell);
  const view = render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await settle();
  return { shell, view };
}
