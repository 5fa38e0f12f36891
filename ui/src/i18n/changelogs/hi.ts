const changelog = `# Changelog

What changed in each release of Corvantis.

## 0.9.0 — 2026-10-20

### New
- Twelve languages, switched in every window at once.
`;
export default changelog;
