/* A JNI module for another architecture than the VM's: a real ELF file the
 * system must refuse to load, for the loader's message about it. */
int JNI_OnLoad(void *vm, void *reserved) {
    (void)vm;
    (void)reserved;
    return 0x00010002;
}
