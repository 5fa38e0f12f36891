// The English changelog: a title, an introduction, then one section per release, newest first.
const changelog = `# Corvantis changelog

What changed in each release of Corvantis, newest first.

## 0.9.0 — 2026-10-20
### New
- Paste-back: pick an entry in the clipboard popup and it is pasted into the window you were typing in.
- A “What’s New” note greets you after an update, with the notes of the new release.
### Improved
- Hotkeys can be recorded, checked and reset in Settings → Hotkeys.
### Fixed
- The clipboard popup keeps the keyboard focus in its search field when it opens.

## 0.8.1 — 2026-10-14
### Fixed
- Paste-back into terminals uses Shift+Insert, so it works there too.
- The update banner shows the download progress again.

## 0.8.0 — 2026-10-14
### New
- Updates: Corvantis checks for new releases in the background and installs them after checking their signature.
- Pause clipboard saving for 15 minutes, an hour or until you turn it back on.

## 0.7.1 — 2026-10-13
### Fixed
- The quick-note popup follows a language change right away.

## 0.7.0 — 2026-10-12
### New
- Twelve languages; every window switches together when you pick one in Settings → Language.
### Improved
- Arabic is shown right to left.

## 0.6.3 — 2026-10-12
### Fixed
- Turning off sync with “Also delete my notes” removes the notes’ pictures from Corvantis Cloud too.

## 0.6.2 — 2026-10-12
### Fixed
- The sync footer shows the right time of the last sync after the computer wakes from sleep.

## 0.6.1 — 2026-10-12
### Fixed
- A note edited on two computers at once is kept as a conflict copy instead of being overwritten.
- Sync tries again by itself after the computer was offline.

## 0.6.0 — 2026-10-11
### New
- Notes sync between your computers through Corvantis Cloud, end-to-end encrypted with your passphrase.
- A sync code joins another computer; a recovery key unlocks your notes if you forget the passphrase.

## 0.5.0 — 2026-10-11
### New
- AI tab: the usage limits of Claude Code, Codex and Antigravity, with an optional usage ring in the tray.
- System tab: CPU, memory and disk load, optionally as bars in a tray icon.

## 0.4.0 — 2026-10-10
### New
- Runtimes tab: install, remove, update and switch versions through nvm, rustup, uv and mise.
- Pin a version for a project folder, written as its own version file such as \`.nvmrc\`.
### Improved
- When new terminals run another version than the default, the PATH fix shows exactly what it will change.

## 0.3.1 — 2026-10-09
### Fixed
- A process that outlives a stop request now offers “Force kill”.
- The ports list no longer flickers while it refreshes.

## 0.3.0 — 2026-10-09
### New
- Ports tab: see which program listens on each TCP port, open it in the browser or stop it.
- Quick-note popup: type a thought and press Enter to keep it as a note.

## 0.2.2 — 2026-10-09
### Improved
- Large copied images are shown as thumbnails, so the history stays fast.
### Fixed
- Searching the clipboard history with one or two letters finds entries again.

## 0.2.1 — 2026-10-08
### Fixed
- Copying the same text again moves it to the top instead of adding a second entry.
- Pasting a picture into a note no longer moves the cursor to the start.

## 0.2.0 — 2026-10-08
### New
- Notes in Markdown with pictures, pins and full-text search; a deleted note can be restored with Undo.
- Clipboard history of text, images and file lists, searchable and pinnable.
- A tray icon and global hotkeys: Super+Alt+N for notes, Super+Alt+V for the clipboard.
`;
export default changelog;
