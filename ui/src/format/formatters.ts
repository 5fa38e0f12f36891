// Making a formatter costs far more than using it: each kind is made once per locale, not for
// every figure or date of a long list.
export function perLocale<F>(make: (locale: string) => F): (locale: string) => F {
  const made = new Map<string, F>();
  return (locale) => {
    let format = made.get(locale);
    if (format === undefined) made.set(locale, (format = make(locale)));
    return format;
  };
}

const oneDecimalFormat = perLocale(
  (locale) => new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }),
);

// A figure with one decimal in the locale's way: "3.2" in English, "3,2" in French.
export function oneDecimal(locale: string, value: number): string {
  return oneDecimalFormat(locale).format(value);
}
