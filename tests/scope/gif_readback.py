# Decodes a GIF with an independent decoder and prints its size, its palette and every
# pixel's index as hex, for the dump test to compare with what the screen held.
import sys
from PIL import Image

im = Image.open(sys.argv[1])
print(im.format, im.info.get("version", b"").decode(), im.size[0], im.size[1], im.mode)
print(bytes(im.getpalette()[:48]).hex())
sys.stdout.write(bytes(im.getdata()).hex())
