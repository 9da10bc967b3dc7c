import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';
import { beginEarlyListing } from './lib/earlyListing';
import './styles.css';

beginEarlyListing();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
