CREATE TABLE gold.gen_parts_1 (
    a integer,
    b integer GENERATED ALWAYS AS ((a * 2)) STORED
);
ALTER TABLE ONLY gold.gen_parts ATTACH PARTITION gold.gen_parts_1 FOR VALUES IN (1);
ALTER TABLE ONLY gold.gen_parts_1 ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.gen_parts_1 ALTER COLUMN b SET (pg_attver=N);
