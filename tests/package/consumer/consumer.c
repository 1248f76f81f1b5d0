/* A host built against the installed library, as a point-of-sale program links it: it loads
 * the emulator by name alone (the library finds it in its own driver folder) and reads the
 * module's information. Needs QORSIM_HOME. Prints the records; fails unless the emulator
 * answered. */
#include <stdio.h>
#include <string.h>

#include <velmora.h>

int main(void) {
    static char output[4096];
    int32_t result = SET_OUTPUT_SIZE((uint32_t)sizeof output);
    if (result != RC_OK) {
        fprintf(stderr, "SET_OUTPUT_SIZE returned %d\n", (int)result);
        return 1;
    }
    result = LOAD_INTERFACE("qorsim");
    if (result != RC_OK) {
        fprintf(stderr, "LOAD_INTERFACE(\"qorsim\") returned %d\n", (int)result);
        return 1;
    }
    result = QOR_INFORMATION(output);
    if (result != RC_OK) {
        fprintf(stderr, "QOR_INFORMATION returned %d\n", (int)result);
        return 1;
    }
    fputs(output, stdout);
    if (strstr(output, "C2;QORSIM ") == NULL) {
        fprintf(stderr, "QOR_INFORMATION gave no emulator version record C2\n");
        return 1;
    }
    return 0;
}
