// The Indonesian changelog: a title, an introduction, then one section per release, newest first.
const changelog = `# Catatan perubahan Corvantis

Apa saja yang berubah di setiap rilis Corvantis, yang terbaru paling atas.

## 0.9.0 — 2026-10-20
### Baru
- Tempel kembali: pilih entri di popup clipboard dan entri itu ditempel ke jendela tempat Anda mengetik.
- Setelah pembaruan, pesan “Yang Baru” menyambut Anda dengan catatan rilis baru.
### Ditingkatkan
- Tombol pintas bisa direkam, diperiksa, dan diatur ulang di Pengaturan → Tombol pintas.
### Diperbaiki
- Popup clipboard menjaga fokus keyboard di kolom pencariannya saat dibuka.

## 0.7.0 — 2026-10-12
### Baru
- Dua belas bahasa; semua jendela berganti bersama saat Anda memilih satu di Pengaturan → Bahasa.
### Ditingkatkan
- Bahasa Arab ditampilkan dari kanan ke kiri.

## 0.6.1 — 2026-10-12
### Diperbaiki
- Catatan yang diedit di dua komputer sekaligus disimpan sebagai salinan konflik alih-alih ditimpa.
- Sinkronisasi mencoba lagi dengan sendirinya setelah komputer luring.

## 0.6.0 — 2026-10-11
### Baru
- Catatan disinkronkan di antara komputer Anda melalui Corvantis Cloud, terenkripsi ujung ke ujung dengan frasa sandi Anda.
- Kode sinkronisasi menggabungkan komputer lain; kunci pemulihan membuka catatan Anda jika Anda lupa frasa sandi.

## 0.5.0 — 2026-10-11
### Baru
- Tab AI: batas penggunaan Claude Code, Codex, dan Antigravity, dengan cincin penggunaan opsional di baki.
- Tab Sistem: beban CPU, memori, dan disk, bisa juga sebagai batang di ikon baki.

## 0.4.0 — 2026-10-10
### Baru
- Tab Runtime: pasang, hapus, perbarui, dan ganti versi melalui nvm, rustup, uv, dan mise.
- Sematkan versi untuk folder proyek, ditulis sebagai berkas versinya sendiri seperti \`.nvmrc\`.
### Ditingkatkan
- Saat terminal baru menjalankan versi selain bawaan, perbaikan PATH menunjukkan dengan tepat apa yang akan diubah.

## 0.3.1 — 2026-10-09
### Diperbaiki
- Proses yang tetap hidup setelah diminta berhenti kini menawarkan “Matikan paksa”.
- Daftar port tidak lagi berkedip saat disegarkan.

## 0.3.0 — 2026-10-09
### Baru
- Tab Port: lihat program mana yang mendengarkan di setiap port TCP, buka di peramban, atau hentikan.
- Popup catatan cepat: ketik sebuah ide dan tekan Enter untuk menyimpannya sebagai catatan.

## 0.2.2 — 2026-10-09
### Ditingkatkan
- Gambar besar yang disalin ditampilkan sebagai gambar mini, jadi riwayat tetap cepat.
### Diperbaiki
- Mencari riwayat clipboard dengan satu atau dua huruf kembali menemukan entri.

## 0.2.1 — 2026-10-08
### Diperbaiki
- Menyalin teks yang sama lagi memindahkannya ke atas alih-alih menambah entri kedua.
- Menempel gambar ke catatan tidak lagi memindahkan kursor ke awal.

## 0.2.0 — 2026-10-08
### Baru
- Catatan Markdown dengan gambar, sematan, dan pencarian teks lengkap; catatan yang dihapus bisa dipulihkan dengan Urungkan.
- Riwayat clipboard untuk teks, gambar, dan daftar berkas, bisa dicari dan disematkan.
- Ikon baki dan tombol pintas global: Super+Alt+N untuk catatan, Super+Alt+V untuk clipboard.
`;
export default changelog;
