#!/usr/bin/env python3
"""A sample shop catalogue for trying the driver without 1C.

Writes into the folder given:
  goods.xml        the goods table as 1C's equipment library hands it over (UTF-8)
  goods-groups.txt the goods-to-group link file, text form, PLU ranges per shop department
  label.fmt        a label format file (a stand-in: the emulated scale only stores it)
  label.bmp        a label background (map) file, a plain 24-bit BMP
  label-small.bmp  the same at a size the LS215 M3 takes (its label files end at 50,000 bytes)
  label-ls215.lbl  an LS215 label template ("AL" form): a 56 x 40 mm label with the name,
                   the price and the barcode placed, and its bitmap with a frame

The same seed always gives the same files, so two runs can be compared.
"""

import argparse
import os
import random
import struct
from xml.sax.saxutils import quoteattr

# Shop departments: group name, picture, goods sold by weight?, shelf life in days,
# price range, and the goods themselves. Quotes and ampersands in names are on purpose:
# the table must carry them escaped and the scale must show them as they are.
DEPARTMENTS = [
    ("Хлеб и выпечка", "bread.png", False, (2, 5), (25, 120),
     ["Хлеб «Бородинский»", "Батон нарезной", "Багет французский", "Булочка с маком",
      "Круассан с шоколадом", "Лаваш армянский", "Хлеб ржаной", "Сушки ванильные"]),
    ("Молочные продукты", "milk.png", False, (5, 30), (45, 350),
     ["Молоко 3,2%", "Кефир 1%", "Сметана 20%", "Творог 9%", "Сыр \"Российский\"",
      "Йогурт клубничный", "Ряженка", "Масло сливочное 82,5%"]),
    ("Мясо и птица", "meat.png", True, (3, 7), (250, 990),
     ["Говядина вырезка", "Свинина шейка", "Филе куриное", "Фарш домашний",
      "Окорочка куриные", "Баранина корейка", "Индейка бедро"]),
    ("Рыба и морепродукты", "fish.png", True, (2, 10), (180, 1800),
     ["Сёмга охлаждённая", "Треска филе", "Скумбрия копчёная", "Креветки королевские",
      "Сельдь слабосолёная", "Минтай тушка"]),
    ("Овощи и фрукты", "fruit.png", True, (5, 20), (30, 450),
     ["Яблоки Гала", "Бананы", "Картофель молодой", "Морковь мытая", "Огурцы короткоплодные",
      "Томаты розовые", "Апельсины", "Лук репчатый", "Виноград кишмиш"]),
    ("Бакалея", "grocery.png", False, (180, 730), (40, 400),
     ["Гречка ядрица", "Рис круглозёрный", "Макароны рожки", "Мука пшеничная",
      "Сахар-песок", "Чай чёрный & бергамот", "Кофе молотый"]),
    ("Кондитерские изделия", "sweets.png", True, (30, 180), (150, 900),
     ["Конфеты «Мишка на севере»", "Пряники тульские", "Зефир ванильный", "Печенье овсяное",
      "Мармелад фруктовый", "Халва подсолнечная"]),
    ("Напитки", "drinks.png", False, (90, 365), (35, 300),
     ["Вода минеральная", "Сок яблочный", "Морс клюквенный", "Квас хлебный",
      "Лимонад «Тархун»", "Компот вишнёвый"]),
]

SIZES_PIECE = ["", "шт.", "упак.", "акция", "эконом", "премиум"]
SIZES_WEIGHT = ["", "охл.", "фермерск.", "высший сорт", "на развес"]
NOTES = [
    "Состав: {name}. Хранить при температуре от +2 до +6 °C.",
    "Пищевая ценность на 100 г: белки {p} г, жиры {f} г, углеводы {c} г.",
    "Изготовитель: ООО «Край», Россия. Упаковано в защитной атмосфере.",
]


def price_text(value):
    """A price as 1C writes it here: two decimals and a decimal comma."""
    return f"{value:.2f}".replace(".", ",")


def goods_records(count, rng):
    per_department = -(-count // len(DEPARTMENTS))
    plu = 0
    ranges = []
    records = []
    for number, (group, _picture, weighed, shelf, prices, names) in enumerate(DEPARTMENTS, start=1):
        first = plu + 1
        for i in range(per_department):
            if plu == count:
                break
            plu += 1
            base = names[i % len(names)]
            sizes = SIZES_WEIGHT if weighed else SIZES_PIECE
            size = sizes[(i // len(names)) % len(sizes)]
            name = f"{base} {size}".strip()
            if i >= len(names) * len(sizes):
                name += f" №{i // (len(names) * len(sizes)) + 1}"
            attributes = [
                ("PLU", str(plu)),
                ("Code", str(100000 + plu)),
                ("Name", name),
                ("Price", price_text(rng.uniform(*prices))),
                ("IsWeightGoods", "true" if weighed else "false"),
                ("ShelfLife", str(rng.randint(*shelf))),
            ]
            if rng.random() < 0.3:
                note = rng.choice(NOTES).format(name=name, p=rng.randint(1, 30),
                                                f=rng.randint(0, 40), c=rng.randint(0, 80))
                attributes.append(("Description", note))
            if rng.random() < 0.1:
                attributes.append(("LabelFormat", "-1"))
            records.append("<Record " + " ".join(f"{k}={quoteattr(v)}" for k, v in attributes) + "/>")
        if plu >= first:
            ranges.append((first, plu, number, group))
    return records, ranges


def write_bmp(path, width, height):
    """A white label background with a black frame, 24 bits per pixel, bottom-up rows."""
    row_size = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            frame = x < 2 or y < 2 or x >= width - 2 or y >= height - 2
            row += b"\x00\x00\x00" if frame else b"\xff\xff\xff"
        row += b"\x00" * (row_size - len(row))
        pixels += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


def write_ls215_template(path, width_bytes=56, rows=320):
    """An LS215 label template of the "AL" form: the 480-byte block (type, size in dots and
    31 element slots of 15 bytes), then the bitmap, rows of width_bytes bytes."""
    block = bytearray(480)
    block[0] = 1
    struct.pack_into("<HH", block, 1, width_bytes * 8, rows)
    # Element slots: present flag, then two coordinates (little-endian).
    for slot, (x, y) in enumerate([(16, 16), (16, 120), (16, 220)]):
        struct.pack_into("<BHH", block, 5 + 15 * slot, 1, x, y)
    bitmap = bytearray()
    for y in range(rows):
        row = bytearray(width_bytes)
        if y < 2 or y >= rows - 2:
            row = bytearray(b"\xff" * width_bytes)
        else:
            row[0] = 0xC0
            row[-1] = 0x03
        bitmap += row
    with open(path, "wb") as out:
        out.write(b"AL" + bytes(block) + bytes(bitmap))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", help="where to write the files (made when missing)")
    parser.add_argument("--goods", type=int, default=1000, help="number of goods (default 1000)")
    parser.add_argument("--seed", type=int, default=515, help="random seed (default 515)")
    args = parser.parse_args()
    if args.goods < 0:
        parser.error("--goods must not be negative")

    os.makedirs(args.folder, exist_ok=True)
    rng = random.Random(args.seed)
    records, ranges = goods_records(args.goods, rng)

    with open(os.path.join(args.folder, "goods.xml"), "w", encoding="utf-8", newline="") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<Table>\n')
        for record in records:
            out.write(record + "\n")
        out.write("</Table>\n")

    pictures = {group: picture for group, picture, *_ in DEPARTMENTS}
    with open(os.path.join(args.folder, "goods-groups.txt"), "w", encoding="utf-8", newline="\n") as out:
        out.write("# PLU or range;owner group;group name;picture;second picture\n")
        for first, last, number, group in ranges:
            out.write(f"{first}-{last};{number};{group};{pictures[group]};\n")

    with open(os.path.join(args.folder, "label.fmt"), "w", encoding="utf-8", newline="\n") as out:
        out.write("; label 58x40 mm\n"
                  "size=58,40\n"
                  "text=2,2,goods-name,12\n"
                  "text=2,20,goods-price,16\n"
                  "barcode=2,28,ean13\n")
    write_bmp(os.path.join(args.folder, "label.bmp"), 232, 160)
    write_bmp(os.path.join(args.folder, "label-small.bmp"), 116, 80)
    write_ls215_template(os.path.join(args.folder, "label-ls215.lbl"))

    print(f"{len(records)} goods in {len(ranges)} groups written to {args.folder}")


if __name__ == "__main__":
    main()
