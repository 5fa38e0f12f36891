// The Vietnamese changelog: a title, an introduction, then one section per release, newest first.
const changelog = `# Nhật ký thay đổi của Corvantis

Những gì thay đổi trong từng bản phát hành của Corvantis, mới nhất ở trên.

## 0.9.0 — 2026-10-20
### Mới
- Dán trả lại: chọn một mục trong popup clipboard và nó được dán vào cửa sổ bạn đang gõ.
- Một ghi chú “Có gì mới” chào bạn sau khi cập nhật, kèm ghi chú của bản phát hành mới.
### Cải thiện
- Có thể ghi, kiểm tra và đặt lại phím tắt trong Cài đặt → Phím tắt.
### Sửa lỗi
- Popup clipboard giữ focus bàn phím trong ô tìm kiếm khi mở.

## 0.8.1 — 2026-10-14
### Sửa lỗi
- Dán trả lại vào terminal dùng Shift+Insert, nên cũng hoạt động ở đó.
- Biểu ngữ cập nhật lại hiện tiến độ tải xuống.

## 0.8.0 — 2026-10-14
### Mới
- Cập nhật: Corvantis kiểm tra bản phát hành mới ở chế độ nền và cài chúng sau khi kiểm tra chữ ký.
- Tạm dừng lưu clipboard trong 15 phút, một giờ hoặc cho đến khi bạn bật lại.

## 0.7.1 — 2026-10-13
### Sửa lỗi
- Popup ghi chú nhanh đổi theo ngôn ngữ ngay lập tức.

## 0.7.0 — 2026-10-12
### Mới
- Mười hai ngôn ngữ; mọi cửa sổ cùng đổi khi bạn chọn một ngôn ngữ trong Cài đặt → Ngôn ngữ.
### Cải thiện
- Tiếng Ả Rập được hiển thị từ phải sang trái.

## 0.6.3 — 2026-10-12
### Sửa lỗi
- Tắt đồng bộ với “Xóa luôn ghi chú của tôi” cũng xóa ảnh của ghi chú khỏi Corvantis Cloud.

## 0.6.2 — 2026-10-12
### Sửa lỗi
- Thanh đồng bộ ở chân cửa sổ hiện đúng thời điểm đồng bộ cuối sau khi máy thức dậy từ chế độ ngủ.

## 0.6.1 — 2026-10-12
### Sửa lỗi
- Ghi chú được sửa trên hai máy cùng lúc được giữ thành bản sao xung đột thay vì bị ghi đè.
- Đồng bộ tự thử lại sau khi máy tính mất kết nối.

## 0.6.0 — 2026-10-11
### Mới
- Ghi chú được đồng bộ giữa các máy tính của bạn qua Corvantis Cloud, mã hóa đầu cuối bằng cụm mật khẩu của bạn.
- Mã đồng bộ giúp thêm máy tính khác; khóa khôi phục mở khóa ghi chú nếu bạn quên cụm mật khẩu.

## 0.5.0 — 2026-10-11
### Mới
- Tab AI: giới hạn sử dụng của Claude Code, Codex và Antigravity, kèm vòng sử dụng tùy chọn trong khay.
- Tab Hệ thống: mức tải CPU, bộ nhớ và ổ đĩa, có thể hiện thành các thanh trong một biểu tượng khay.

## 0.4.0 — 2026-10-10
### Mới
- Tab Runtime: cài, gỡ, cập nhật và chuyển phiên bản qua nvm, rustup, uv và mise.
- Ghim một phiên bản cho thư mục dự án, ghi thành tệp phiên bản riêng như \`.nvmrc\`.
### Cải thiện
- Khi terminal mới chạy phiên bản khác bản mặc định, phần sửa PATH cho thấy chính xác nó sẽ thay đổi gì.

## 0.3.1 — 2026-10-09
### Sửa lỗi
- Tiến trình vẫn chạy sau yêu cầu dừng giờ có nút “Buộc dừng”.
- Danh sách cổng không còn nhấp nháy khi làm mới.

## 0.3.0 — 2026-10-09
### Mới
- Tab Cổng: xem chương trình nào lắng nghe trên từng cổng TCP, mở nó trong trình duyệt hoặc dừng nó.
- Popup ghi chú nhanh: gõ một ý và nhấn Enter để giữ nó thành ghi chú.

## 0.2.2 — 2026-10-09
### Cải thiện
- Ảnh lớn được sao chép hiện dưới dạng ảnh thu nhỏ, nên lịch sử vẫn nhanh.
### Sửa lỗi
- Tìm trong lịch sử clipboard với một hoặc hai chữ cái lại tìm thấy các mục.

## 0.2.1 — 2026-10-08
### Sửa lỗi
- Sao chép lại cùng một đoạn văn bản sẽ đưa nó lên đầu thay vì thêm mục thứ hai.
- Dán ảnh vào ghi chú không còn đưa con trỏ về đầu.

## 0.2.0 — 2026-10-08
### Mới
- Ghi chú Markdown có ảnh, ghim và tìm kiếm toàn văn; ghi chú đã xóa có thể khôi phục bằng Hoàn tác.
- Lịch sử clipboard cho văn bản, ảnh và danh sách tệp, có thể tìm kiếm và ghim.
- Biểu tượng khay và phím tắt toàn cục: Super+Alt+N cho ghi chú, Super+Alt+V cho clipboard.
`;
export default changelog;
