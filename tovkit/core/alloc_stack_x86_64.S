/*
 * tov_AllocStack for x86-64 (System V), exported for name parity with the
 * Windows library.  Code that includes tovkit.h gets the call-site macro
 * instead; this routine is for callers that keep a frame pointer and
 * restore their stack pointer from it, as on Windows.
 *
 * Sizes above 4088 give null with the stack untouched.  Otherwise the
 * caller's stack pointer ends up lower by the size rounded to 16 (not 8:
 * the ABI keeps the stack 16-byte aligned), and that is the result; the
 * area's lowest word is read before the stack pointer moves.
 */
    .text
    .globl tov_AllocStack
    .type tov_AllocStack, @function
tov_AllocStack:
    cmpl $4088, %edi
    ja 1f
    movl %edi, %eax
    addl $15, %eax
    andl $-16, %eax
    popq %rcx               /* return address: %rsp is the caller's again */
    movq %rsp, %rdx
    subq %rax, %rdx
    movq (%rdx), %rax       /* touch the area's lowest word first */
    movq %rdx, %rsp
    movq %rdx, %rax
    jmpq *%rcx
1:
    xorl %eax, %eax
    ret
    .size tov_AllocStack, .-tov_AllocStack
    .section .note.GNU-stack, "", @progbits
