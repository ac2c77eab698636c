/* The packed store, linked into the executable's read-only data. Built only into the
   program itself; TARNWICK_STORE_FILE names the packed store and TARNWICK_TOOLS_PROGRAMMER
   the programmer that the tools archive carries (see mxStorage/PackStore.cmake). */

__asm__(".section .rodata.tarnwick_store,\"a\",@progbits\n"
        ".balign 16\n"
        ".global tarnwick_store_begin\n"
        ".type tarnwick_store_begin, @object\n"
        "tarnwick_store_begin:\n"
        ".incbin \"" TARNWICK_STORE_FILE "\"\n"
        ".global tarnwick_store_end\n"
        ".type tarnwick_store_end, @object\n"
        "tarnwick_store_end:\n"
        ".byte 0\n"
        ".previous\n");

const char tarnwick_tools_programmer[] = TARNWICK_TOOLS_PROGRAMMER;
