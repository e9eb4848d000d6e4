# _setjmp for a program linked against the Universal CRT by a MinGW whose
# prebuilt libraries were compiled against msvcrt (winpthreads calls
# _setjmp). The UCRT exports the same function as __intrinsic_setjmp. A jump,
# not a call: setjmp must see its caller's frame.
	.text
	.globl	_setjmp
	.def	_setjmp; .scl 2; .type 32; .endef
_setjmp:
	jmp	__intrinsic_setjmp
