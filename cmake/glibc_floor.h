/* Included first into every Linux x86-64 translation unit: binds the C library
   functions that glibc has re-versioned to their oldest version, so that the modules
   load on the oldest systems MATLAB runs on (glibc 2.12). The newer versions differ
   in speed and in errno handling, not in the values locmex uses. */
#if defined(__x86_64__) && defined(__linux__)
__asm__(".symver memcpy,memcpy@GLIBC_2.2.5");
__asm__(".symver expf,expf@GLIBC_2.2.5");
__asm__(".symver exp2f,exp2f@GLIBC_2.2.5");
__asm__(".symver logf,logf@GLIBC_2.2.5");
__asm__(".symver log2f,log2f@GLIBC_2.2.5");
__asm__(".symver powf,powf@GLIBC_2.2.5");
__asm__(".symver exp,exp@GLIBC_2.2.5");
__asm__(".symver log,log@GLIBC_2.2.5");
__asm__(".symver pow,pow@GLIBC_2.2.5");
#endif
