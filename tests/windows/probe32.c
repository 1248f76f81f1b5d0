/* The 32-bit probe: a program that says which size of pointer it was built with. */
#include <stdio.h>

int main(void) {
    printf("32-bit probe: %u-byte pointers\n", (unsigned)sizeof(void*));
    return 0;
}
