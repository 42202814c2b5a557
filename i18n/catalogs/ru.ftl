# Orvik message catalog (Russian)
