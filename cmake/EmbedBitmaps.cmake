# Writes OUTPUT, a C++ source that carries the editor's bitmap files byte for byte, for builds
# without Windows resources. Run as: cmake -DOUTPUT=file -DBITMAPS="id=path;id=path" -P this.
# The files are the ones the Windows resource script names, so both builds show one picture.
set(table "")
set(arrays "")
foreach(entry IN LISTS BITMAPS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 id)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char bitmap${id}[] = {${bytes}};\n")
  string(APPEND table "    {${id}, bitmap${id}, ${size}},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by cmake/EmbedBitmaps.cmake from the files in resources/; not edited by hand.\n"
  "#include \"BitmapResource.h\"\n\nnamespace {\n\n${arrays}\n} // namespace\n\n"
  "const BitmapResource bitmapResources[] = {\n${table}    {0, nullptr, 0},\n};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
