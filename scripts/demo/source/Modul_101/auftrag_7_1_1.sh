#!/bin/sh
# A stand-in update program: records in the module's folder that it ran.
echo "Auftrag 7.1.1 installiert am $(date '+%d.%m.%Y %H:%M:%S') in $(pwd)" >> installiert.txt
