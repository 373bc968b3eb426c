/* Exports the sibling function only, like a library of another make. */
void FloattoInt(float value, unsigned char* bytes);

void FloattoInt(float value, unsigned char* bytes)
{
    (void)value;
    bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
}
