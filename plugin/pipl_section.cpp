// Carries the property list inside the library, in a section of its own named
// ".pipl", so that the resource travels with the binary and can be taken out
// of it byte for byte. CORVANE_PIPL_FILE is the list that corvane_pipl wrote.
#ifndef CORVANE_PIPL_FILE
#error "CORVANE_PIPL_FILE must name the generated property list"
#endif

__asm__(".pushsection .pipl, \"a\", @progbits\n"
        ".incbin \"" CORVANE_PIPL_FILE "\"\n"
        ".popsection\n");
