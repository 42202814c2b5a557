CREATE TABLE gold.trp3_1 (
    a integer
);
ALTER TABLE ONLY gold.trp3 ATTACH PARTITION gold.trp3_1 FOR VALUES IN (3);
ALTER TABLE ONLY gold.trp3_1 ALTER COLUMN a SET (pg_attver=N);
