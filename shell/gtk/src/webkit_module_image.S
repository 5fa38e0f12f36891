/* The web view module's bytes, inside the program: the program loads them from memory when its
   first window needs a page, so wherever the executable is copied, installed or updated to, its
   module is the one it was built with and nothing else has to travel beside it.
   CV_SHELL_WEBKIT_MODULE is the module file's path as a quoted string. */
        .section .rodata.cv_shell_webkit_image, "a", @progbits
        .balign 64
        .globl cv_shell_webkit_image_begin
        .hidden cv_shell_webkit_image_begin
        .type cv_shell_webkit_image_begin, @object
cv_shell_webkit_image_begin:
        .incbin CV_SHELL_WEBKIT_MODULE
        .globl cv_shell_webkit_image_end
        .hidden cv_shell_webkit_image_end
cv_shell_webkit_image_end:
        .byte 0
        .section .note.GNU-stack, "", @progbits
