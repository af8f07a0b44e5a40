/*
 * tov_AllocStack for 32-bit Windows (stdcall, one argument).
 *
 * It returns with the caller's stack pointer r bytes lower than an ordinary
 * return would leave it (r = size rounded up to a multiple of 8), and that
 * new stack pointer is the result: the r bytes from there up are the
 * caller's scratch area, alive until the caller returns through its frame
 * pointer.  Sizes above 4088 give null and leave the stack alone, so the
 * area never skips past the stack's guard page; its lowest word is read
 * once before the stack pointer moves, which commits the page below.
 */
    .text
    .globl _tov_AllocStack@4
    .def _tov_AllocStack@4; .scl 2; .type 32; .endef
_tov_AllocStack@4:
    movl 4(%esp), %eax
    cmpl $4088, %eax
    ja 1f
    addl $7, %eax
    andl $-8, %eax          /* r */
    popl %ecx               /* return address */
    popl %edx               /* drop the argument: %esp is the caller's again */
    movl %esp, %edx
    subl %eax, %edx         /* the caller's new stack pointer */
    movl (%edx), %eax       /* touch the area's lowest word first */
    movl %edx, %esp
    movl %edx, %eax
    jmp *%ecx
1:
    xorl %eax, %eax
    ret $4
