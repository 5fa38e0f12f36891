const changelog = `# Nhật ký thay đổi

Những gì thay đổi trong mỗi bản phát hành của Corvantis.

## 0.9.0 — 2026-10-20

### Mới
- Mười hai ngôn ngữ, đổi cùng lúc ở mọi cửa sổ.

## 0.8.1 — 2026-10-14

### Sửa lỗi
- Biểu ngữ cập nhật hiện tiến độ tải.
`;
export default changelog;
