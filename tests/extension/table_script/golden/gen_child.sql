CREATE TABLE gold.gen_child (
    a integer,
    b integer,
    c integer GENERATED ALWAYS AS ((a + 1)) STORED
)
INHERITS (gold.gen_parent);
ALTER TABLE ONLY gold.gen_child ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.gen_child ALTER COLUMN b SET (pg_attver=N);
ALTER TABLE ONLY gold.gen_child ALTER COLUMN c SET (pg_attver=N);
