import type { Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import { useRef, type ReactNode } from "react";
import { Icon, type IconName } from "../../components/Icon";
import { useLanguage } from "../../i18n/language";

interface Tool {
  key: string;
  face: string | IconName;
  icon: boolean;
  shortcut: string;
  active: (editor: Editor) => boolean;
  run: (editor: Editor) => void;
}

const TOOLS: readonly (Tool | "separator")[] = [
  {
    key: "editor.bold",
    face: "B",
    icon: false,
    shortcut: "Ctrl+B",
    active: (e) => e.isActive("bold"),
    run: (e) => e.chain().focus().toggleBold().run(),
  },
  {
    key: "editor.italic",
    face: "I",
    icon: false,
    shortcut: "Ctrl+I",
    active: (e) => e.isActive("italic"),
    run: (e) => e.chain().focus().toggleItalic().run(),
  },
  {
    key: "editor.strike",
    face: "S",
    icon: false,
    shortcut: "Ctrl+Shift+S",
    active: (e) => e.isActive("strike"),
    run: (e) => e.chain().focus().toggleStrike().run(),
  },
  {
    key: "editor.code",
    face: "code",
    icon: true,
    shortcut: "Ctrl+E",
    active: (e) => e.isActive("code"),
    run: (e) => e.chain().focus().toggleCode().run(),
  },
  "separator",
  {
    key: "editor.heading",
    face: "H",
    icon: false,
    shortcut: "Ctrl+Alt+2",
    active: (e) => e.isActive("heading"),
    run: (e) => e.chain().focus().toggleHeading({ level: 2 }).run(),
  },
  {
    key: "editor.bullets",
    face: "listBullet",
    icon: true,
    shortcut: "Ctrl+Shift+8",
    active: (e) => e.isActive("bulletList"),
    run: (e) => e.chain().focus().toggleBulletList().run(),
  },
  {
    key: "editor.numbers",
    face: "listNumber",
    icon: true,
    shortcut: "Ctrl+Shift+7",
    active: (e) => e.isActive("orderedList"),
    run: (e) => e.chain().focus().toggleOrderedList().run(),
  },
  {
    key: "editor.tasks",
    face: "checklist",
    icon: true,
    shortcut: "Ctrl+Shift+9",
    active: (e) => e.isActive("taskList"),
    run: (e) => e.chain().focus().toggleTaskList().run(),
  },
  "separator",
  {
    key: "editor.quote",
    face: "quote",
    icon: true,
    shortcut: "Ctrl+Shift+B",
    active: (e) => e.isActive("blockquote"),
    run: (e) => e.chain().focus().toggleBlockquote().run(),
  },
  {
    key: "editor.codeBlock",
    face: "codeBlock",
    icon: true,
    shortcut: "Ctrl+Alt+C",
    active: (e) => e.isActive("codeBlock"),
    run: (e) => e.chain().focus().toggleCodeBlock().run(),
  },
];

const PICTURE_TYPES = "image/png,image/jpeg,image/gif,image/webp";

// A button's face is a letter or an icon; its name is the action's, in the page's language.
function ToolButton({
  className,
  name,
  title,
  on,
  onRun,
  children,
}: {
  className: string;
  name: string;
  title: string;
  on: boolean;
  onRun: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={on ? `${className} on` : className}
      aria-label={name}
      title={title}
      aria-pressed={on}
      // The body keeps the focus and its selection; the click acts on it.
      onMouseDown={(e) => e.preventDefault()}
      onClick={onRun}
    >
      {children}
    </button>
  );
}

export function NoteToolbar({ editor, onPictures }: { editor: Editor; onPictures: (files: File[]) => void }) {
  const { t } = useLanguage();
  const chooser = useRef<HTMLInputElement>(null);
  const active = useEditorState({
    editor,
    selector: ({ editor: current }) => TOOLS.map((tool) => (tool === "separator" ? false : tool.active(current))),
  });

  return (
    <div className="note-toolbar" role="toolbar">
      {TOOLS.map((tool, i) =>
        tool === "separator" ? (
          <span key={`sep${i}`} className="tool-sep" />
        ) : (
          <ToolButton
            key={tool.key}
            className={`tool ${tool.key.slice(tool.key.indexOf(".") + 1)}`}
            name={t(tool.key)}
            title={`${t(tool.key)} (${tool.shortcut})`}
            on={active[i] ?? false}
            onRun={() => tool.run(editor)}
          >
            {tool.icon ? <Icon name={tool.face as IconName} size={17} /> : tool.face}
          </ToolButton>
        ),
      )}
      <span className="tool-sep" />
      <ToolButton
        className="tool image"
        name={t("editor.image")}
        title={t("editor.image")}
        on={false}
        onRun={() => chooser.current?.click()}
      >
        <Icon name="photo" size={17} />
      </ToolButton>
      <input
        ref={chooser}
        type="file"
        accept={PICTURE_TYPES}
        multiple
        hidden
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          // Reset, so that the same file can be chosen again.
          e.target.value = "";
          if (files.length > 0) onPictures(files);
        }}
      />
    </div>
  );
}
