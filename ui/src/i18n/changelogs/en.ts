const changelog = `# Changelog

What changed in each release of Corvantis.

## 0.9.0 — 2026-10-20

### New
- Twelve languages, switched in every window at once.

## 0.8.1 — 2026-10-14

### Fixed
- The update banner shows the download progress.
`;
export default changelog;
