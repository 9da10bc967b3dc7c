import { render, screen } from '@testing-library/react';
import { expect, test } from 'vitest';
import App from './App';

test('App renders into the page', () => {
  render(<App />);
  expect(screen.getByText('Tolvek Quarn')).toBeTruthy();
});
