/* A shared library named like the USB device lister but without its entry points. */
int tarnwick_not_the_lister(void);
int tarnwick_not_the_lister(void) {
    return 0;
}
