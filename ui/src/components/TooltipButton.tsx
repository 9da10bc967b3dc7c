import type { ButtonHTMLAttributes, ReactNode } from 'react';

export interface TooltipButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  tip: string;
  tipBelow?: boolean;
  children?: ReactNode;
}

export function TooltipButton({ tip, tipBelow = false, className, children, ...rest }: TooltipButtonProps) {
  const classes = ['has-tooltip', tipBelow ? 'tooltip-below' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <button {...rest} className={classes} data-tooltip={tip}>
      {children}
    </button>
  );
}
