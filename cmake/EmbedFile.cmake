# Writes IN's bytes as a C++ array named SYM into OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Generated from ${IN}\nextern const unsigned char ${SYM}[];\nextern const unsigned long ${SYM}_size;\nconst unsigned char ${SYM}[] = {\n${body}0x00};\nconst unsigned long ${SYM}_size = ${size};\n")
